#include "ui/Window.h"

#include <vector>

#include "audiofile/Reader.h"
#include "engine/Clock.h"
#include "ui/Names.h"
#include "ui_Window.h"
