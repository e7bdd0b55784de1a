#include "uJPEGCompressor.h"
