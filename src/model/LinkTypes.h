#pragma once

// The linked libraries as the model holds them: one manifest per library
// mirrored from the network.
#include "links/LibrarySource.h"
