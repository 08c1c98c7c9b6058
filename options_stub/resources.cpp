// Ostrel's resources: only its version.
#include <lumetra_resources.h>

#include "resource.h"

namespace {

// Both version fields come from OSTREL_VERSION in resource.h, so the file and product versions
// stay alike; the other fields are fixed text.
lumetra::res::ResourceTable MakeResources() {
    lumetra::res::ResourceTable table;
    table.version.fileVersion = OSTREL_VERSION;
    table.version.productVersion = OSTREL_VERSION;
    table.version.companyName = "Talveron";
    table.version.productName = "Lumetra";
    table.version.internalName = "Ostrel";
    table.version.originalFilename = "Ostrel";
    table.version.fileDescription = "Lumetra print options";
    return table;
}

// Built once, during static initialisation, before LUMETRA_RESOURCES takes it.
const lumetra::res::ResourceTable kResources = MakeResources();

}  // namespace

LUMETRA_RESOURCES(kResources);
