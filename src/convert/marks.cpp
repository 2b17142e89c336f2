#include "convert/marks.h"
