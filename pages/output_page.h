#ifndef KOVRA_OUTPUT_PAGE_H
#define KOVRA_OUTPUT_PAGE_H

// One row per AO board, built once from the form's pointers.
struct AoBoard {
};

#endif
