// The one door through which tests, benchmarks and fuzz targets reach the
// manager's internals: its state, its indexes, its table and its reports, to
// set up a case and to inspect what an operation left. The manager's own
// files include the headers of what they own or read instead; a program uses
// the installed contract (vmem/VirtMem.h, vmem/Deref.h, vmem/PoolStats.h).
#pragma once

#include "vmem/AllocTable.h"
#include "vmem/ConvIndex.h"
#include "vmem/Deref.h"
#include "vmem/Diagnostics.h"
#include "vmem/EdgeMap.h"
#include "vmem/EmsFrames.h"
#include "vmem/FreeIndex.h"
#include "vmem/FreeTable.h"
#include "vmem/PagingState.h"
#include "vmem/ProbeMap.h"
#include "vmem/RefHooks.h"
#include "vmem/SizeMask.h"
#include "vmem/TraceHooks.h"
#include "vmem/VictimIndex.h"
