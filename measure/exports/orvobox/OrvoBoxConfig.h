/* OrvoBox exports: Config family. Included from OrvoBox.h inside extern "C". */
#pragma once
