// Start-up of the drawing kit: the services object through which databases are made, the
// registration of the kit's modules, and the three allocation functions on the C heap.
// Free of any GUI code.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "kit/database.h"

// The application's services object: system services and host-application services in one.
// The application holds it for the whole life of the process; its reference count starts at 1 and
// belongs to the application, so a release by another holder never ends it.
class COpendwg {
 public:
  COpendwg() = default;
  COpendwg(const COpendwg&) = delete;
  COpendwg& operator=(const COpendwg&) = delete;

  long addRef() { return ++m_refCount; }
  // Never deletes: the application's own reference keeps the object alive.
  long release() { return m_refCount > 1 ? --m_refCount : m_refCount.load(); }
  long numRefs() const { return m_refCount.load(); }

  // A new database with the default contents of a new drawing in that measurement. Throws
  // kit::Error when the kit has not been initialised with these services.
  std::shared_ptr<kit::Database> createDatabase(bool defaults = true,
                                                kit::Measurement m = kit::Measurement::Imperial) const;

  std::wstring m_unused;  // kept empty

 private:
  std::atomic<long> m_refCount{1};
};

// The modules linked into the program, registered by name; the last entry ends the map.
struct KitStaticModule {
  const char* name;
  const char* module;
};
extern const KitStaticModule g_kitStaticModules[];

// Registers the static module map with the kit's runtime.
void RegisterKitModules();
// Initialises the kit's runtime with the services object (after RegisterKitModules).
void InitializeDrawingKit(COpendwg* services);
// Ends the kit's runtime; databases can no longer be created.
void UninitializeDrawingKit();
// The services object the kit was initialised with, or null.
COpendwg* KitServices();
// True when a module of that name is registered and the kit is running.
bool LoadKitModule(const std::string& name);

// The kit's memory functions, on the C heap.
void* KitAlloc(std::size_t size);
void* KitRealloc(void* block, std::size_t newSize, std::size_t oldSize);
int KitFree(void* block);
