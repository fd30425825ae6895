#include "engine/Clock.h"

#include "ui/Names.h"
