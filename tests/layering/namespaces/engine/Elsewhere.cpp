// A source of the engine's folder declaring its names in another layer's namespace: refused.
namespace purgeval::backup {
int elsewhere();
} // namespace purgeval::backup
