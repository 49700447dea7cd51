#include "results/SampleSource.h"
