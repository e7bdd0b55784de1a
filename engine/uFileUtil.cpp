#include "uFileUtil.h"
