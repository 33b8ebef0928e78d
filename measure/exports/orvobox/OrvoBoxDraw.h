/* OrvoBox exports: Draw family. Included from OrvoBox.h inside extern "C". */
#pragma once
