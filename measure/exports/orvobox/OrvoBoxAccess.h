/* OrvoBox exports: Access family. Included from OrvoBox.h inside extern "C". */
#pragma once
