#include "extract/service_blocks.h"

void ApplyServiceBlock(ExtractOptions&, ArchiveReader&, const char*, const WChar*) {}
