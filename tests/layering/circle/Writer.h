#pragma once

namespace circle {

int writtenRows();

} // namespace circle
