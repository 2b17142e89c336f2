#pragma once

#include "platform/file_stream.h"
#include "text/result_code.h"
