#include "run/operator_choices.h"
