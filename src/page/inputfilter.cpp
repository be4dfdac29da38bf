// Application-wide input filter.
