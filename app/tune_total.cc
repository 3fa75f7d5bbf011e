/*
 * Defines the single TotalMs that files including the header share.
 */
#include "app/tune_total.h"

int32_t TotalMs = 0;
