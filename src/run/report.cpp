#include "run/report.h"
