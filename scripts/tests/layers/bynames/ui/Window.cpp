#include "ui/Window.h"

#include <vector>

#include "Clock.h"
#include "Names.h"
#include "engine/Clock.h"
#include "ui_Window.h"
