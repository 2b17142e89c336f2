#pragma once

#include "convert/engine_part.h"
#include "platform/file_stream.h"
