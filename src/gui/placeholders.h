#pragma once
// The placeholders live with the reference lists, where the checks on a record read them too.
#include "records/placeholders.h"
