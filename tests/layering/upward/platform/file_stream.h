#pragma once

#include "run/run_state.h"
