#ifndef KOVRA_AI24_PAGE_H
#define KOVRA_AI24_PAGE_H

// One row per member of the family, built once from the form's pointers.
struct Ai24Channel {
};

#endif
