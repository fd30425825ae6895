#include "engine/Clock.h"

#include "engine/Names.h"
