#pragma once

// Deletes every file of the cache folder temp/; subfolders are left alone.
void ClearCache();
