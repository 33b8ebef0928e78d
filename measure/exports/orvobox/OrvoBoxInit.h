/* OrvoBox exports: Init family. Included from OrvoBox.h inside extern "C". */
#pragma once
