// Replaced as the platform pieces arrive.
