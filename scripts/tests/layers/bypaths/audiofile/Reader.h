#pragma once
// Installed beside Base.h, so it names it as it will find it there.
#include "Base.h"
