#pragma once

namespace kit {

// Marks a received file, or a folder made for one, by its descriptor: the
// extended attribute user.xdg.publisher = "Tollivane". Where the file system
// refuses user attributes, nothing happens. Any thread.
void markDownloaded(int fd);

}  // namespace kit
