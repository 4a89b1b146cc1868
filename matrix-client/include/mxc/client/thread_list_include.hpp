// Which threads a room's thread list holds: all of them, or those the user took part in.
#pragma once

namespace mxc {

enum class ThreadListInclude { All, Participated };

}  // namespace mxc
