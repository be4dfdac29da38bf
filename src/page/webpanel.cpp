// Web panel.
