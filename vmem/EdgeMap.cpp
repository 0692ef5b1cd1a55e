// The edge map's slow path: emptying it.
#include "vmem/EdgeMap.h"

namespace VirtMem {

void EdgeClear(EdgeMap& M) {
  for (EdgeBucket& B : M.Buckets)
    B = EdgeBucket{{kEdgeEmpty, kEdgeEmpty, kEdgeEmpty, kEdgeEmpty}, {0, 0, 0, 0, 0}, 0};
}

} // namespace VirtMem
