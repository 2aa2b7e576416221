"""The knapsack family."""
