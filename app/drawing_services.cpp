/*
 * Keeps the drawing kit's process-wide state, a registered flag and the current services object,
 * read and written under one mutex. LoadKitModule answers true only after both RegisterKitModules
 * and InitializeDrawingKit have run. createDatabase works only for the services object last given
 * to InitializeDrawingKit, until UninitializeDrawingKit clears it.
 */
#include "app/drawing_services.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kit/error.h"

// The null pair ends the table; LoadKitModule's scan stops there.
const KitStaticModule g_kitStaticModules[] = {
    {"ModelerGeometry", "ModelerModule"},
    {"RxRasterServices", "ExRasterModule"},
    {"WinGDI.txv", "WinGDIModule"},
    {"RasterProcessor", "OdRasterProcessingServicesImpl"},
    {"RecomputeDimBlock", "OdRecomputeDimBlockModule"},
    {nullptr, nullptr},
};

namespace {
std::mutex g_mutex;
bool g_registered = false;
COpendwg* g_services = nullptr;
}  // namespace

void RegisterKitModules() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_registered = true;
}

void InitializeDrawingKit(COpendwg* services) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_services = services;
}

void UninitializeDrawingKit() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_services = nullptr;
}

COpendwg* KitServices() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_services;
}

bool LoadKitModule(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_registered || !g_services) return false;
  // Names are compared exactly, case included.
  for (const KitStaticModule* m = g_kitStaticModules; m->name; ++m)
    if (name == m->name) return true;
  return false;
}

std::shared_ptr<kit::Database> COpendwg::createDatabase(bool defaults, kit::Measurement m) const {
  // This also throws after UninitializeDrawingKit, when KitServices is null.
  if (KitServices() != this)
    throw kit::Error(kit::ErrorCode::NotAvailable, "the drawing kit is not initialised");
  (void)defaults;  // a database always starts with the contents of a new drawing
  return std::make_shared<kit::Database>(m);
}

void* KitAlloc(std::size_t size) { return std::malloc(size); }

// The old size is not needed by realloc.
void* KitRealloc(void* block, std::size_t newSize, std::size_t /*oldSize*/) { return std::realloc(block, newSize); }

int KitFree(void* block) {
  std::free(block);
  return 0;
}
