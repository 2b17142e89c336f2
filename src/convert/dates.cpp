#include "convert/dates.h"
