#include "uJPEGImage.h"
