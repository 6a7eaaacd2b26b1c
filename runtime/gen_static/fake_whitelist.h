/* The imports whose handler rightly does nothing, as a list of string literals. None so far. */
