// The Word and Excel print routes. Automation is not available in this
// program yet: neither application can be started.
#include "OfficeAutomation.h"

int PrintViaWord(ConvertJob job) { return -1; }

int PrintViaExcel(ConvertJob job) { return -1; }
