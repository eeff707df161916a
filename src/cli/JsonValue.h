#pragma once

// The JSON value lives with the other shared modules; the commands keep including it here.
#include "json/JsonValue.h"
