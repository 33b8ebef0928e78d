#include "CurvesFixture.h"
