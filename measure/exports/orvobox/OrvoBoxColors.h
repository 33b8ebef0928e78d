/* OrvoBox exports: Colors family. Included from OrvoBox.h inside extern "C". */
#pragma once
