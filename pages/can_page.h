#ifndef KOVRA_CAN_PAGE_H
#define KOVRA_CAN_PAGE_H

// One row per member of the family, built once from the form's pointers.
struct CanPage {
};

#endif
