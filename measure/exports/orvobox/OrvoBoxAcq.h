/* OrvoBox exports: Acq family. Included from OrvoBox.h inside extern "C". */
#pragma once
