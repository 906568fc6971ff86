#pragma once

// A reader that hands its rows to a writer, whose source includes the reader back: the
// circle that the include check refuses.

namespace circle {

int readRow();

} // namespace circle
