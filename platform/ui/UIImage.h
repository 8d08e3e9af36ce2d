#pragma once

// The image class lives with the rest of the toolkit's core.
#include "ui/core/UIImage.h"
