#include "run/main_files.h"
