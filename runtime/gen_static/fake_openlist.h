/* The imports whose do-nothing handler is a known gap, as a list of string literals. None so far.
 */
