// Replaced as resource verification arrives.
