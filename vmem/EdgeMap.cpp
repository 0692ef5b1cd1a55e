// The edge map's slow path: emptying it.
#include "vmem/EdgeMap.h"

namespace VirtMem {

void EdgeClear(EdgeMap& Map) {
  for (EdgeBucket& Bucket : Map.Buckets)
    Bucket = EdgeBucket{{kEdgeEmpty, kEdgeEmpty, kEdgeEmpty, kEdgeEmpty}, {0, 0, 0, 0, 0}, 0};
}

} // namespace VirtMem
