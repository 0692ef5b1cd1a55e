// The bitmap of nodes in use: its build from the table's bytes.
#include "vmem/NodeBitmap.h"

#include <cstring>

namespace VirtMem {

NodeBitmap UsedNodes;

void BuildNodeBitmap(const FreeTable& Tab) {
  std::memset(&UsedNodes, 0, sizeof UsedNodes);
  for (uint16_t Node = 0; Node < NodeCount; ++Node)
    if (Tab.NodeUsed[Node] != 0) {
      UsedNodes.Used[Node / 64] |= uint64_t(1) << (Node % 64);
      if (Node != 0) ++UsedNodes.InUse;
    }
}

} // namespace VirtMem
