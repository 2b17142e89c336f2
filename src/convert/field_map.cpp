#include "convert/field_map.h"
